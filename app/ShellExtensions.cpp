/*
 * Holds the one program-wide registration, created on first use.
 */
#include "app/ShellExtensions.h"

ShellExtensions& shellExtensions() {
  static ShellExtensions extensions;
  return extensions;
}
