#pragma once
// The part of NVIDIA's driver interface (nvapi.dll) that this program uses, written from the
// interface's published layout. Both the program and the test stand-in of the driver include it,
// so every driver function type is declared here and nowhere else.

#include <cstddef>
#include <cstdint>

namespace nvapi {

// Opaque handle of one physical GPU, as the driver hands it out.
using NvPhysicalGpuHandle = struct NvPhysicalGpu*;

// Driver status: 0 is success, negative values are errors.
using NvAPI_Status = std::int32_t;
constexpr NvAPI_Status kOk = 0;
constexpr NvAPI_Status kError = -1;
constexpr NvAPI_Status kApiNotInitialized = -4;
constexpr NvAPI_Status kNvidiaDeviceNotFound = -6;
constexpr NvAPI_Status kIncompatibleStructVersion = -9;
constexpr NvAPI_Status kInvalidArgument = -5;
constexpr NvAPI_Status kExpectedPhysicalGpuHandle = -101;

constexpr std::uint32_t kMaxPhysicalGpus = 64;
constexpr std::uint32_t kMaxThermalSensorsPerGpu = 3;

// Interface identifiers understood by nvapi_QueryInterface.
constexpr std::uint32_t kInitializeId = 0x0150E828;
constexpr std::uint32_t kEnumPhysicalGpusId = 0xE5AC921F;
constexpr std::uint32_t kGetThermalSettingsId = 0xE3640A56;

constexpr std::int32_t kThermalControllerUnknown = -1;
constexpr std::int32_t kThermalTargetGpu = 1;

// Thermal settings of one GPU, layout version 1.
struct NV_GPU_THERMAL_SETTINGS {
  std::uint32_t version;  // size of this record in the low 16 bits, layout version in the high 16
  std::uint32_t count;    // number of sensors the driver filled in
  struct Sensor {
    std::int32_t controller;
    std::int32_t defaultMinTemp;
    std::int32_t defaultMaxTemp;
    std::int32_t currentTemp;
    std::int32_t target;
  } sensor[kMaxThermalSensorsPerGpu];
};

constexpr std::uint32_t kThermalSettingsVersion1 =
    static_cast<std::uint32_t>(sizeof(NV_GPU_THERMAL_SETTINGS)) | (1u << 16);

static_assert(sizeof(NV_GPU_THERMAL_SETTINGS) == 68);
static_assert(offsetof(NV_GPU_THERMAL_SETTINGS, version) == 0);
static_assert(offsetof(NV_GPU_THERMAL_SETTINGS, count) == 4);
static_assert(offsetof(NV_GPU_THERMAL_SETTINGS, sensor) == 8);
static_assert(offsetof(NV_GPU_THERMAL_SETTINGS, sensor[0].currentTemp) == 20);
static_assert(offsetof(NV_GPU_THERMAL_SETTINGS, sensor[0].target) == 24);
static_assert(sizeof(NV_GPU_THERMAL_SETTINGS::Sensor) == 20);
static_assert(kThermalSettingsVersion1 == 0x00010044);

// The library's one export that is resolved by name, and the functions reached through it.
// All of them use the C calling convention: the caller removes the arguments.
constexpr const char* kLibraryName = "nvapi.dll";
constexpr const char* kQueryInterfaceExport = "nvapi_QueryInterface";

using QueryInterfaceFn = void*(__cdecl*)(std::uint32_t interfaceId);
using InitializeFn = NvAPI_Status(__cdecl*)();
using EnumPhysicalGpusFn = NvAPI_Status(__cdecl*)(NvPhysicalGpuHandle* handles, std::uint32_t* count);
using GetThermalSettingsFn = NvAPI_Status(__cdecl*)(NvPhysicalGpuHandle gpu, std::uint32_t sensorIndex,
                                                    NV_GPU_THERMAL_SETTINGS* settings);

}  // namespace nvapi
