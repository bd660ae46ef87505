#pragma once
// The parts above the shell that the program puts in the places the shell
// leaves for them, once, before the program's entry runs: the workflow side
// bars, the camera editing window with its GPS import and time-stamp
// dialogs, the control-point extensions, the raw GPS
// log conversion and the live view (its model, map and GPS status bar).
//
// Compiled into `pelimbra` and into the end-to-end test driver
// `pelimbra_e2e`, so that the driver starts the program exactly as it is:
// whatever the program registers at start-up belongs here.
//
//   registerProgramParts();
//   WorkflowPromptService prompts;
//   return runPelimbra(argc, argv, &prompts);

void registerProgramParts();
