// GpuTemp: shows the first NVIDIA GPU's temperature in its window title.
#include <windows.h>

#include "app/Startup.h"
#include "ui/Unit2.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return runApplication(*Application, Form2);
}
