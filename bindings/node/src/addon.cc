// The native half of the package: it opens the library with dlopen (so that
// the package finds it as index.js says, and needs nothing but the library
// and Node at run time) and reads documents through teralune_get, on the
// libuv pool for the Promise functions and on the calling thread for the
// Sync ones. Every document lands in a buffer of the call's own; nothing of
// the library's thread-owned text is read after the call.
#include <dlfcn.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <napi.h>

#include "teralune.h"

namespace {

struct Library {
    void* handle = nullptr;
    std::string path;
    decltype(&teralune_get) get = nullptr;
    decltype(&teralune_last_error) last_error = nullptr;
    decltype(&teralune_version) version = nullptr;
    decltype(&teralune_modules) modules = nullptr;
    decltype(&teralune_logo) logo = nullptr;
};

// Sizes a first buffer so that most documents need one call; a larger one
// is made as the library's return says.
constexpr size_t FIRST_BUFFER_SIZE = 16384;

// A document by name: true with the text, or false with the library's
// error message. Runs on whichever thread calls it, and reads the error on
// that same thread, where the library keeps it.
bool read_document(const Library& library, const std::string& module, std::string* out) {
    std::vector<char> buffer(FIRST_BUFFER_SIZE);
    for (;;) {
        size_t n = library.get(module.c_str(), buffer.data(), buffer.size());
        if (n == SIZE_MAX) {
            *out = library.last_error();
            return false;
        }
        if (n < buffer.size()) {
            out->assign(buffer.data(), n);
            return true;
        }
        // A changing document may have grown again by the next call.
        buffer.assign(n + 1 + n / 4, '\0');
    }
}

Library* library_of(const Napi::Env& env) {
    Library* library = env.GetInstanceData<Library>();
    if (!library || !library->handle) {
        Napi::Error::New(env, "teralune: the library is not loaded").ThrowAsJavaScriptException();
        return nullptr;
    }
    return library;
}

std::string module_argument(const Napi::CallbackInfo& info) {
    if (info.Length() < 1 || !info[0].IsString()) {
        Napi::TypeError::New(info.Env(), "teralune: a module name (a string) is needed").ThrowAsJavaScriptException();
        return "";
    }
    return info[0].As<Napi::String>().Utf8Value();
}

class GetWorker : public Napi::AsyncWorker {
  public:
    GetWorker(Napi::Env env, const Library& library, std::string module)
        : Napi::AsyncWorker(env, "teralune.get"), library_(library), module_(std::move(module)),
          deferred_(Napi::Promise::Deferred::New(env)) {}

    Napi::Promise Promise() const { return deferred_.Promise(); }

  protected:
    // On a thread of the libuv pool.
    void Execute() override {
        if (!read_document(library_, module_, &text_))
            SetError(text_);
    }
    // Back on the event loop.
    void OnOK() override { deferred_.Resolve(Napi::String::New(Env(), text_)); }
    void OnError(const Napi::Error& error) override { deferred_.Reject(error.Value()); }

  private:
    // A copy: the environment may end while the pool still runs the call.
    const Library library_;
    std::string module_;
    std::string text_;
    Napi::Promise::Deferred deferred_;
};

// The library and the module name of a get call; null with a JavaScript
// exception pending when either is missing.
Library* library_and_module(const Napi::CallbackInfo& info, std::string* module) {
    *module = module_argument(info);
    return info.Env().IsExceptionPending() ? nullptr : library_of(info.Env());
}

Napi::Value Get(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    std::string module;
    Library* library = library_and_module(info, &module);
    if (!library)
        return env.Undefined();
    auto* worker = new GetWorker(env, *library, std::move(module));
    Napi::Promise promise = worker->Promise();
    worker->Queue();
    return promise;
}

Napi::Value GetSync(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    std::string module;
    Library* library = library_and_module(info, &module);
    if (!library)
        return env.Undefined();
    std::string text;
    if (!read_document(*library, module, &text)) {
        Napi::Error::New(env, text).ThrowAsJavaScriptException();
        return env.Undefined();
    }
    return Napi::String::New(env, text);
}

// open(path): loads the library at path (a bare name goes to the loader's
// search) and returns its version; throws with the loader's message.
Napi::Value Open(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    std::string path = module_argument(info);
    if (env.IsExceptionPending())
        return env.Undefined();
    Library* library = env.GetInstanceData<Library>();
    if (library->handle) {
        Napi::Error::New(env, "teralune: a library is loaded already").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        Napi::Error::New(env, why ? why : "dlopen failed").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    Library found;
    found.handle = handle;
    found.get = reinterpret_cast<decltype(found.get)>(dlsym(handle, "teralune_get"));
    found.last_error = reinterpret_cast<decltype(found.last_error)>(dlsym(handle, "teralune_last_error"));
    found.version = reinterpret_cast<decltype(found.version)>(dlsym(handle, "teralune_version"));
    found.modules = reinterpret_cast<decltype(found.modules)>(dlsym(handle, "teralune_modules"));
    found.logo = reinterpret_cast<decltype(found.logo)>(dlsym(handle, "teralune_logo"));
    if (!found.version) {
        dlclose(handle);
        Napi::Error::New(env, "it has no teralune_version").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    std::string version = found.version();
    // An older library lacks the newer exports: the version says why, and
    // index.js refuses it by its version before anything else is called.
    if (!found.get || !found.last_error || !found.modules || !found.logo) {
        dlclose(handle);
        return Napi::String::New(env, version);
    }
    Dl_info where;
    if (dladdr(reinterpret_cast<void*>(found.version), &where) && where.dli_fname)
        found.path = where.dli_fname;
    else
        found.path = path;
    *library = found;
    return Napi::String::New(env, version);
}

// close(): gives back a library that index.js refused by its version, before
// any call of it.
Napi::Value Close(const Napi::CallbackInfo& info) {
    Library* library = info.Env().GetInstanceData<Library>();
    if (library->handle)
        dlclose(library->handle);
    *library = Library();
    return info.Env().Undefined();
}

Napi::Value Path(const Napi::CallbackInfo& info) {
    Library* library = library_of(info.Env());
    return library ? Napi::String::New(info.Env(), library->path) : info.Env().Undefined();
}

Napi::Value Modules(const Napi::CallbackInfo& info) {
    Library* library = library_of(info.Env());
    return library ? Napi::String::New(info.Env(), library->modules()) : info.Env().Undefined();
}

Napi::Value Version(const Napi::CallbackInfo& info) {
    Library* library = library_of(info.Env());
    return library ? Napi::String::New(info.Env(), library->version()) : info.Env().Undefined();
}

Napi::Value Logo(const Napi::CallbackInfo& info) {
    Library* library = library_of(info.Env());
    if (!library)
        return info.Env().Undefined();
    std::string name = info.Length() > 0 && info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "generic";
    return Napi::String::New(info.Env(), library->logo(name.c_str()));
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    // Each environment (the main thread, each worker thread) has its own.
    // The library stays loaded until the process ends: a call of an ended
    // environment may still run on the pool.
    env.SetInstanceData<Library>(new Library);
    exports.Set("open", Napi::Function::New(env, Open));
    exports.Set("close", Napi::Function::New(env, Close));
    exports.Set("path", Napi::Function::New(env, Path));
    exports.Set("get", Napi::Function::New(env, Get));
    exports.Set("getSync", Napi::Function::New(env, GetSync));
    exports.Set("modules", Napi::Function::New(env, Modules));
    exports.Set("version", Napi::Function::New(env, Version));
    exports.Set("logo", Napi::Function::New(env, Logo));
    return exports;
}

} // namespace

NODE_API_MODULE(teralune, Init)
