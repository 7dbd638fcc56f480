// What kind of build the tests run in: a sanitizer's runtime changes what
// some checks can measure (heap figures, stack frames, address space) and
// what a test process may do (ThreadSanitizer keeps a thread of its own).
#pragma once

// g++ names a sanitizer with a macro, clang answers __has_feature.
#if defined(__has_feature)
#define TERALUNE_TEST_HAS_FEATURE(feature) __has_feature(feature)
#else
#define TERALUNE_TEST_HAS_FEATURE(feature) 0
#endif

inline constexpr bool IS_THREAD_SANITIZED =
#if defined(__SANITIZE_THREAD__) || TERALUNE_TEST_HAS_FEATURE(thread_sanitizer)
    true;
#else
    false;
#endif

inline constexpr bool IS_SANITIZED = IS_THREAD_SANITIZED ||
#if defined(__SANITIZE_ADDRESS__) || TERALUNE_TEST_HAS_FEATURE(address_sanitizer)
                                     true;
#else
                                     false;
#endif

// ThreadSanitizer cannot run a thread that a forked child of a threaded
// process starts, and the public IP lookup's resolver starts one: under it,
// fixture machines switch the lookup off (the other builds run it).
#include <map>
#include <string>
inline void switch_lookup_off_under_thread_sanitizer(std::map<std::string, std::string>& env) {
    if (IS_THREAD_SANITIZED)
        env["TERALUNE_GEOIP_HOST"] = "";
}

// The error the lookup of a fixture machine whose host does not resolve
// ends with in this build.
inline const char* unresolved_lookup_error() {
    return IS_THREAD_SANITIZED ? "public_ip: lookup disabled" : "public_ip: DNS resolution failed for";
}
