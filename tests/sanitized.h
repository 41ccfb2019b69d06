// Whether this test program runs under AddressSanitizer or ThreadSanitizer,
// whose own allocators make the C library's heap figures (mallinfo2) mean
// nothing; their leak checks cover what those figures would show.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif
