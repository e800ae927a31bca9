// Kept apart from the Qt code: the GIO headers use names that Qt defines as
// macros (signals, slots).
#include "platform/qt/default_application.h"

#include <gio/gio.h>

namespace kelvara::platform {

std::string DefaultApplicationCommand(std::string_view mime_type) {
  // The view need not end in a zero byte, and GIO reads a C string, so the type is copied first.
  const std::string type{mime_type};
  GAppInfo* application = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (application == nullptr) {
    return {};
  }
  const char* command = g_app_info_get_commandline(application);
  // The command line belongs to the application object, so it is copied before the reference is
  // dropped; a null one becomes empty.
  std::string result = command == nullptr ? std::string{} : std::string{command};
  g_object_unref(application);
  return result;
}

std::string DefaultApplicationIcon(std::string_view mime_type) {
  const std::string type{mime_type};
  GAppInfo* application = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (application == nullptr) {
    return {};
  }
  std::string result;
  GIcon* icon = g_app_info_get_icon(application);  // owned by the application
  if (icon != nullptr && G_IS_THEMED_ICON(icon)) {
    // A themed icon can carry several names; just the first is taken, copied while the application
    // still keeps the icon alive.
    const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
    if (names != nullptr && names[0] != nullptr) {
      result = names[0];
    }
  } else if (icon != nullptr && G_IS_FILE_ICON(icon)) {
    // Unlike the names above, this path is newly allocated and must be freed here. It is null when
    // the icon's file has no local path, which leaves the result empty.
    gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
    if (path != nullptr) {
      result = path;
      g_free(path);
    }
  }
  g_object_unref(application);
  return result;
}

bool LaunchDefaultApplication(std::string_view mime_type, const std::string& path) {
  const std::string type{mime_type};
  GAppInfo* application = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (application == nullptr) {
    return false;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GList* files = g_list_append(nullptr, file);
  const gboolean started = g_app_info_launch(application, files, nullptr, nullptr);
  // Frees just the list's nodes, so the file's own reference is dropped separately.
  g_list_free(files);
  g_object_unref(file);
  g_object_unref(application);
  return started != FALSE;
}

}  // namespace kelvara::platform
