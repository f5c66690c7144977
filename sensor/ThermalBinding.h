#pragma once
// The program's binding to the GPU driver's thermal sensor: it loads nvapi.dll from the system
// directory, obtains the three driver functions it needs by id, and reads the first GPU's
// temperature.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "sensor/NvApi.h"
#include "vcl/Win32Handles.h"

// Everything the binding holds. Zero until bound; the functions are null when the library did not
// serve their id.
struct ThermalBinding {
  UniqueModule nvapiModule;
  nvapi::QueryInterfaceFn queryInterface = nullptr;
  nvapi::InitializeFn initialize = nullptr;
  nvapi::EnumPhysicalGpusFn enumPhysicalGpus = nullptr;
  nvapi::GetThermalSettingsFn getThermalSettings = nullptr;
  nvapi::NvPhysicalGpuHandle gpuHandles[nvapi::kMaxPhysicalGpus] = {};  // only entry 0 is read
  std::uint32_t gpuCount = 0;                                           // written by the driver only
  nvapi::NV_GPU_THERMAL_SETTINGS thermalSettings = {};                  // reused by every read
  bool isReady = false;                                                 // set last, after a complete binding
};

// ---- The process-wide binding, as the program uses it. ----

// Binds the process-wide instance; call once. On failure shows a message and leaves it not ready.
// Once bound, the library stays loaded until the process ends. A fault inside the driver is
// raised as an EExternal (vcl/GuardedCall.h) and leaves it not ready.
void bindThermalSensor();
bool isReady() noexcept;
// The first GPU's temperature in degrees Celsius, or nullopt when the driver gave no reading.
// Call only while isReady(). One driver call, no allocation; a fault inside the driver is raised
// as an EExternal, and the next read is made as usual.
std::optional<std::int32_t> readGpuTemperature();

// ---- The same on an instance of its own (tests use fresh ones; each frees its library). ----

using LibraryLoader = HMODULE (*)();
// Loads the driver library the program uses: nvapi.dll from the system directory only.
HMODULE loadDriverLibrary();

void bindThermalSensor(ThermalBinding& binding, LibraryLoader loadLibrary = loadDriverLibrary);
bool isReady(const ThermalBinding& binding) noexcept;
std::optional<std::int32_t> readGpuTemperature(ThermalBinding& binding);
