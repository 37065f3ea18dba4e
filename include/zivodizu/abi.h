/// @file
/// Calling conventions and symbol visibility of the library's binary interface.
///
/// Exports, stream entries, the event callback and the model-data exports use the C calling
/// convention; the client object's operations use the compiler's member-function convention.
#pragma once

#if defined(__i386__) || defined(_M_IX86)
#if defined(_MSC_VER)
#define ZV_CDECL __cdecl
#else
#define ZV_CDECL __attribute__((cdecl))
#endif
#else
/// The C calling convention of the library's exports and callbacks; cdecl only means something
/// on 32-bit x86, so the annotation is empty elsewhere.
#define ZV_CDECL
#endif

#if defined(__GNUC__) && defined(__ELF__)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
/// Makes the two exports visible: on ELF targets the library is built with hidden visibility;
/// PE targets export them through the module-definition file instead.
#define ZV_EXPORT
#endif
