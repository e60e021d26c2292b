#pragma once
#include <cstdio>
#include <string>

// What a stand-in plug-in and its tests agree on.
namespace testplugin {

// The file in the program folder where the plug-in of that MCU name writes one line per call.
inline std::string RecordPath(const std::string& folder, const std::string& mcuName) {
  return folder + mcuName + ".calls";
}

inline std::string PointerText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// The filter answer fills the host's text buffer up to its last byte.
inline std::string FilterText(const std::string& mcuName) {
  std::string text = mcuName + "|";
  text.resize(255, '*');
  return text;
}

inline std::string ExtFuncText(const std::string& mcuName) { return "Ext " + mcuName; }

}  // namespace testplugin
