#include "app/ProgramEntry.h"
#include "app/ShellExtensions.h"
#include "dialogs/WorkflowPromptService.h"
#include "live/LiveViewModel.h"
#include "live/LiveViewWidget.h"
#include "live/RawGpsLogConversion.h"

int main(int argc, char** argv) {
  ShellExtensions& extensions = shellExtensions();
  extensions.convertRawGpsLog = convertRawGpsLog;
  // A live map on the window's one live view model.
  extensions.createLiveView = [](QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    LiveViewModel* model = liveViewModelOf(parent, std::move(batch));
    return model ? new LiveViewWidget(parent, model) : nullptr;
  };
  WorkflowPromptService prompts;
  return runPelimbra(argc, argv, &prompts);
}
