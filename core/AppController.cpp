/*
 * Stores and returns the one registered application controller through the shared service
 * registration slot.
 */
#include "core/AppController.h"

#include "core/ServiceRegistration.h"

void setAppController(AppController* controller) { ServiceRegistration<AppController>::set(controller); }

AppController* appController() { return ServiceRegistration<AppController>::get(); }
