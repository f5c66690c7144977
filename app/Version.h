#pragma once
// The program's name and version, for the version resource.
#define GPUTEMP_NAME "GpuTemp"
#define GPUTEMP_VERSION_NUMBERS 1, 0, 0, 0
#define GPUTEMP_VERSION_TEXT "1.0.0.0"
