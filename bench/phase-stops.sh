# Sourced by scripts/bench.sh --phases, and by the test that checks each stop against the link maps.
# Where each phase of start-up ends, in the order each program gets there: KEY=STOP for
# BenchDriver's phases mode (bench/StopPoints.h): entry, "at NAME" or "after NAME", NAME a function
# in the exe's link map or DLL!FUNCTION, an import of the exe. The baseline has no form, and binds
# the driver before it makes its window.
program_stops=(
  "exe=entry"
  "runtimes=at wWinMain@16"
  "form=after FormLoader::Load(TForm&, FormClass const&)"
  "window=after TForm::CreateWindowForForm()"
  "driver=after bindThermalSensor()"
  "shown=after USER32.dll!ShowWindow"
  "tick=after USER32.dll!SetWindowTextW"
)
baseline_stops=(
  "exe=entry"
  "runtimes=at wWinMain@16"
  "driver=at USER32.dll!LoadIconW"
  "window=after USER32.dll!CreateWindowExW"
  "shown=after USER32.dll!ShowWindow"
  "tick=after USER32.dll!SetWindowTextW"
)
