// What kind of build the tests run in: a sanitizer's runtime changes what
// some checks can measure (heap figures, stack frames, address space).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TERALUNE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TERALUNE_TEST_SANITIZED 1
#endif
#endif

#ifdef TERALUNE_TEST_SANITIZED
inline constexpr bool IS_SANITIZED = true;
#else
inline constexpr bool IS_SANITIZED = false;
#endif

#if defined(__SANITIZE_THREAD__)
#define TERALUNE_TEST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TERALUNE_TEST_THREAD_SANITIZED 1
#endif
#endif

#ifdef TERALUNE_TEST_THREAD_SANITIZED
inline constexpr bool IS_THREAD_SANITIZED = true;
#else
inline constexpr bool IS_THREAD_SANITIZED = false;
#endif
