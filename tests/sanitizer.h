// LUAFORM_ASAN: built under AddressSanitizer, by gcc or clang.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LUAFORM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUAFORM_ASAN 1
#endif
#endif
