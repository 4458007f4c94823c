// Sanitizers: which sanitizer runtime this translation unit is built for, under gcc and clang alike.
//
// gcc announces its sanitizers with __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; clang answers only
// through __has_feature. Code that must behave differently under one of them (a benign race kept out of the
// instrumentation, a mutex the sanitizer must be told is gone) tests ZEK_ASAN_BUILD or ZEK_TSAN_BUILD, which
// are 1 or 0 under both compilers. Compile-time only; no state, no threads, no failure.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZEK_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEK_ASAN_BUILD 1
#endif
#endif
#ifndef ZEK_ASAN_BUILD
#define ZEK_ASAN_BUILD 0
#endif

#if defined(__SANITIZE_THREAD__)
#define ZEK_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEK_TSAN_BUILD 1
#endif
#endif
#ifndef ZEK_TSAN_BUILD
#define ZEK_TSAN_BUILD 0
#endif
