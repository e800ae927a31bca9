// Kept apart from the Qt code: the GIO headers use names that Qt defines as
// macros (signals, slots).
#include "platform/qt/default_application.h"

#include <gio/gio.h>

namespace kelvara::platform {

std::string DefaultApplicationCommand(std::string_view mime_type) {
  const std::string type{mime_type};
  GAppInfo* application = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (application == nullptr) {
    return {};
  }
  const char* command = g_app_info_get_commandline(application);
  std::string result = command == nullptr ? std::string{} : std::string{command};
  g_object_unref(application);
  return result;
}

}  // namespace kelvara::platform
