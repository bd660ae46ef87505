#include "controller/Globals.h"

#include "core/Log.h"
#include "core/PromptService.h"
#include "georef/CurrentGeoidModel.h"
#include "georef/NavigationLogGps.h"
#include "layers/results/LayerCameraCloud.h"

#include <QStringList>

#include <memory>

void Globals::setCurrentGeoidModel() {
  const QStringList choices = {CurrentGeoidModel::worldwideEgm96, CurrentGeoidModel::australiaAusGeoid09,
                               CurrentGeoidModel::newZealandNzGeoid2009};
  PromptForm form("Set Geoid Model");
  form.addComboBox("Model", choices, 0);
  if (!promptService().askForm(form)) return;
  const int index = form.getComboBoxIndex("Model");
  if (index == 1) {
    LOG_WARN("No geoid grid for " << CurrentGeoidModel::australiaAusGeoid09 << ": the geoid model is unchanged");
    return;
  }
  // A grid that does not load logs its ERROR and leaves the current model.
  if (index == 0 || index == 2) geoidModel.choose(choices[index].toStdString(), binPath);
}

void Globals::getGeiodElipsoidSeparation() {
  if (!geoidModel.get()) setCurrentGeoidModel();
  const std::shared_ptr<const GeoidModel> model = geoidModel.get();
  if (!model) {
    LOG_WARN("No geoid data found");
    return;
  }
  double latitudeDeg = 0;
  double longitudeDeg = 0;
  PromptForm form("Get Geoid Elipsoid Separation");
  form.addDouble("Latitude", &latitudeDeg);
  form.addDouble("Longitude", &longitudeDeg);
  if (!promptService().askForm(form)) return;
  double separationM = 0;
  if (!model->getGeoidHeight(latitudeDeg, longitudeDeg, separationM)) separationM = 0;
  LOG_INFO("Geoid Height = " << separationM);
}

void Globals::setCurrentCRS() {
  // The chooser keeps the accepted system in its recent list; nothing else
  // takes the answer.
  promptService().askCoordinateSystem(ChooseCrsRequest{});
}

void Globals::convertCurrentLayerToLocalCartesian() {
  const auto layer = std::dynamic_pointer_cast<LayerCameraCloud>(getCurrentLayer());
  if (!layer) return;
  const auto log = std::dynamic_pointer_cast<NavigationLogGps>(layer->getNavigationLog());
  if (!log) return;
  // The world offset is the point of the log's frame that the view shows at
  // its origin.
  if (log->convertToLocalCartesian(getGlobalOffset())) LOG_INFO("Converted Layer to Local Cartesian");
  layer->setLayerGpsArray(log);
}
