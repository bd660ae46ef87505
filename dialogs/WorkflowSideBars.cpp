/*
 * Chains a side-bar factory onto the shell's: states 2, 4, 5 and 6 get workflow panels, only the
 * state-4 panel gets the batch, and any other state goes to the earlier factory, or gives null
 * without one.
 */
#include "dialogs/WorkflowSideBars.h"

#include "app/ShellExtensions.h"
#include "batch/Batch.h"
#include "dialogs/CheckMvsSideBar.h"
#include "dialogs/CheckSfmSideBar.h"
#include "dialogs/ProductSideBars.h"

void registerWorkflowSideBars(ShellExtensions& extensions) {
  // Copied before the overwrite; capturing the member instead would make the lambda call itself.
  auto earlier = extensions.createSideBar;
  extensions.createSideBar = [earlier](int state, QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    switch (state) {
      case 2: return new CheckSfmSideBar(parent);
      case 4: return new CheckMvsSideBar(parent, batch);
      case 5: return new CreateMeshSideBar(parent);
      case 6: return new CreateOrthosSideBar(parent);
      default: return earlier ? earlier(state, parent, std::move(batch)) : nullptr;
    }
  };
}
