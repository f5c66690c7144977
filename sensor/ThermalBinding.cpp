#include "sensor/ThermalBinding.h"

#include "vcl/Dialogs.h"
#include "vcl/GuardedCall.h"
#include "vcl/NeverDestroyed.h"
#include "vcl/OptionalApi.h"
#include "vcl/SystemLibrary.h"

namespace {

// The driver's one export looked up by name, typed as the driver's interface declares it.
nvapi::QueryInterfaceFn queryInterfaceOf(HMODULE module) noexcept {
  return optionalapi::Export<nvapi::QueryInterfaceFn>{nvapi::kQueryInterfaceExport}.in(module);
}

// The driver's query hands its functions out as untyped pointers.
template <class Function>
Function asFunction(void* pointer) noexcept {
  return reinterpret_cast<Function>(pointer);
}

// The process-wide binding is never destroyed: once bound, the driver library stays loaded until
// the process ends, and no driver shutdown runs while other DLLs are being torn down.
constinit NeverDestroyed<ThermalBinding> processWide;

}  // namespace

HMODULE loadDriverLibrary() { return loadFromSystemDirectory(nvapi::kLibraryName); }

void bindThermalSensor(ThermalBinding& binding, LibraryLoader loadLibrary) {
  HMODULE module = loadLibrary();
  if (!module) {
    ShowMessage(UnicodeString("Couldn't find nvidia dll"));
    return;
  }
  binding.nvapiModule.reset(module);

  binding.queryInterface = queryInterfaceOf(module);
  if (binding.queryInterface) {
    // All three are asked for before any answer is looked at.
    binding.initialize = asFunction<nvapi::InitializeFn>(guardedCall(binding.queryInterface, nvapi::kInitializeId));
    binding.enumPhysicalGpus =
        asFunction<nvapi::EnumPhysicalGpusFn>(guardedCall(binding.queryInterface, nvapi::kEnumPhysicalGpusId));
    binding.getThermalSettings =
        asFunction<nvapi::GetThermalSettingsFn>(guardedCall(binding.queryInterface, nvapi::kGetThermalSettingsId));
  }
  if (!binding.initialize || !binding.enumPhysicalGpus || !binding.getThermalSettings) {
    ShowMessage(UnicodeString("Couldn't get functions in nvidia dll"));
    // Released only once the message is dismissed; nothing may point into it afterwards.
    binding.queryInterface = nullptr;
    binding.initialize = nullptr;
    binding.enumPhysicalGpus = nullptr;
    binding.getThermalSettings = nullptr;
    binding.nvapiModule.reset();
    return;
  }

  // Their statuses are not looked at: with no GPU, every read simply gives no reading.
  guardedCall(binding.initialize);
  guardedCall(binding.enumPhysicalGpus, binding.gpuHandles, &binding.gpuCount);

  binding.thermalSettings = {};
  binding.thermalSettings.version = nvapi::kThermalSettingsVersion1;
  binding.thermalSettings.count = 0;
  binding.thermalSettings.sensor[0].controller = nvapi::kThermalControllerUnknown;
  binding.thermalSettings.sensor[0].target = nvapi::kThermalTargetGpu;

  // Last: timer ticks handled while a message was shown must have found it not ready.
  binding.isReady = true;
}

bool isReady(const ThermalBinding& binding) noexcept { return binding.isReady; }

std::optional<std::int32_t> readGpuTemperature(ThermalBinding& binding) {
  if (!binding.isReady) return std::nullopt;
  // The record is reused as the driver left it: only sensor 0 of GPU 0 is wanted.
  nvapi::NvAPI_Status status = guardedCall(binding.getThermalSettings, binding.gpuHandles[0], std::uint32_t{0},
                                           &binding.thermalSettings);
  if (status != nvapi::kOk) return std::nullopt;
  return binding.thermalSettings.sensor[0].currentTemp;
}

void bindThermalSensor() { bindThermalSensor(*processWide); }

bool isReady() noexcept { return isReady(*processWide); }

std::optional<std::int32_t> readGpuTemperature() { return readGpuTemperature(*processWide); }
