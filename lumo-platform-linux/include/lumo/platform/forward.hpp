#pragma once
// Declarations of the package's public types, for headers that only name them.

#include <cstdint>

namespace lumo::platform {

class DBusError;
class DBusValue;
struct DBusMessage;
class DBusConnection;
class ExportedObject;
struct IncomingCall;
struct MethodError;
struct SignalMatch;
struct TrayProps;
struct TrayPixmap;
struct TrayMenuItem;
class TrayState;
class TrayService;
struct LauncherProps;

}  // namespace lumo::platform
