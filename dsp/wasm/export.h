// The one macro of the WebAssembly face: a C-linkage function exported under its own name.
#pragma once
#define VLM_EXPORT(name) extern "C" __attribute__((export_name(name)))
