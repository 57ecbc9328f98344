#pragma once
// Raised by a GPU entry point that this build cannot serve: in a build without
// GPU support it reports the missing driver; in a GPU build, an operation whose
// GPU form is not built yet.
[[noreturn]] void gpu_unavailable(const char* operation);
