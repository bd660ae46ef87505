/*
 * Registers the program's parts, then runs it with the workflow prompt service.
 */
#include "app/ProgramEntry.h"
#include "app/program/ProgramParts.h"
#include "dialogs/WorkflowPromptService.h"

int main(int argc, char** argv) {
  registerProgramParts();
  WorkflowPromptService prompts;
  return runPelimbra(argc, argv, &prompts);
}
