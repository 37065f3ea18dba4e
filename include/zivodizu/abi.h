// Calling conventions and symbol visibility of the library's binary interface.
//
// Exports, stream entries, the event callback and the model-data exports use the C calling
// convention; the client object's operations use the compiler's member-function convention.
// cdecl only means something on 32-bit x86, so the annotation is empty elsewhere.
#pragma once

#if defined(__i386__) || defined(_M_IX86)
#if defined(_MSC_VER)
#define ZV_CDECL __cdecl
#else
#define ZV_CDECL __attribute__((cdecl))
#endif
#else
#define ZV_CDECL
#endif

// On ELF targets the library is built with hidden visibility; the two exports are made visible
// here. PE targets export them through the module-definition file instead.
#if defined(__GNUC__) && defined(__ELF__)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
#define ZV_EXPORT
#endif
