#include "app/ProgramEntry.h"

#include "app/MainWindow.h"
#include "app/StreamRedirect.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/Timer.h"
#include "core/widgets/WidgetPromptService.h"
#include "layers/Layer.h"
#include "pointcloud/PointCloudFileWriters.h"

#include <QApplication>
#include <QMetaType>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include <boost/thread/barrier.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

Q_DECLARE_METATYPE(boost::barrier*)

namespace {

constexpr int kSplashMilliseconds = 2600;
constexpr int kSplashStepMilliseconds = 400;

std::string lowerCaseAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Keeps the splash screen up until kSplashMilliseconds have passed since it
// appeared, processing events between short sleeps; ends early when the user
// clicks it away.
void holdSplashScreen(const QSplashScreen& splash, Timer& shown) {
  int remaining = kSplashMilliseconds - static_cast<int>(shown.elapsed() * 1000);
  while (remaining > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(remaining, kSplashStepMilliseconds)));
    remaining -= kSplashStepMilliseconds;
    QApplication::processEvents();
    if (!splash.isVisible()) break;
  }
}

}  // namespace

bool isStartupFileExtension(const std::string& lowerCaseExtension) {
  static const char* const kExtensions[] = {".pelimbra", ".ply", ".obj", ".dxf",   ".xyz", ".xyzrgb",
                                            ".las",      ".laz", ".mfl", ".patch", ".csv", ".txt"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* extension) { return lowerCaseExtension == extension; });
}

std::vector<std::string> startupFiles(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments)
    if (isStartupFileExtension(lowerCaseAscii(extensionString(BPath(argument))))) files.push_back(argument);
  return files;
}

void openStartupFiles(MainWindow& window, const std::vector<std::string>& files) {
  Globals* globals = getGlobals();
  for (const std::string& file : files) {
    globals->openFile(BPath(file), true);
    window.recenter();
    globals->setCurrentLayer(static_cast<int>(globals->layers.size()) - 1);
  }
}

int runPelimbra(int argc, char** argv, PromptService* prompts, const std::function<void(MainWindow&)>& started) {
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Mivu"));
  QCoreApplication::setApplicationName(QStringLiteral("Pelimbra-3"));
  // Qt's plugins may also come from the program's folder. (Not from the
  // current folder: a plugin placed in whatever folder the program is
  // started from would run inside it.)
  QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());

  auto splashImage = std::make_unique<QPixmap>(QStringLiteral(":images/Pelimbra_splashscreen.png"));
  auto splash = std::make_unique<QSplashScreen>(*splashImage, Qt::WindowStaysOnTopHint);
  splash->show();
  Timer splashShown;
  QApplication::processEvents();

  qRegisterMetaType<size_t>("size_t");
  qRegisterMetaType<boost::barrier*>("boost::barrier*");

  Globals* globals = getGlobals();
  // The layers' save commands write through the point-cloud library's writers.
  registerPointCloudFileWriters();
  auto window = std::make_unique<MainWindow>(osgViewer::ViewerBase::SingleThreaded);
  window->setGeometry(100, 50, 1024, 768);
  window->showMaximized();
  // Questions go to the user from here on, on the main window.
  WidgetPromptService widgetPrompts;
  setPromptService(prompts ? prompts : &widgetPrompts);

  auto redirectOut = std::make_unique<RedirectCoutToLogInfo>();
  auto redirectErr = std::make_unique<RedirectCerrToLogWarn>();
  window->show();
  window->setEnabled(false);
  QApplication::processEvents();

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::vector<std::string> files = startupFiles(arguments);

  holdSplashScreen(*splash, splashShown);
  splash->finish(window.get());
  window->setEnabled(true);

  openStartupFiles(*window, files);

  if (started) QTimer::singleShot(0, window.get(), [&started, &window] { started(*window); });

  // A window closed while the program was starting has already asked the
  // application to quit, which an event loop started now would not see.
  const int exitCode = window->isVisible() ? QApplication::exec() : 0;

  files.clear();
  redirectErr.reset();
  redirectOut.reset();
  // The batches and layers are Qt objects that log to the window: they go
  // while both still exist, before the application object.
  globals->batches.clear();
  globals->currentBatchIndex = -1;
  globals->layers.clear();
  globals->currentLayerIndex = -1;
  setPromptService(nullptr);
  window.reset();
  splash.reset();
  splashImage.reset();
  return exitCode;
}
