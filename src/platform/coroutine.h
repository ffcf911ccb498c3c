// C++20 coroutines under one name: <coroutine> where the library has it, <experimental/coroutine>
// where it does not yet (the libc++ of Debian's Emscripten).
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
namespace volley::co {
using std::coroutine_handle;
using std::noop_coroutine;
using std::suspend_always;
using std::suspend_never;
}  // namespace volley::co
#else
#include <experimental/coroutine>
namespace volley::co {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace volley::co
#endif
