// The settings file.
#include "core/ini_file.h"

void IniFile::parse(const std::string&) {}
bool IniFile::load(const std::string&) { return false; }
bool IniFile::save(const std::string&, std::string&) const { return false; }
std::string IniFile::text() const { return {}; }
std::string IniFile::get(const std::string&, const std::string&, const std::string& def) const { return def; }
bool IniFile::getBool(const std::string&, const std::string&, bool def) const { return def; }
std::vector<std::pair<std::string, std::string>> IniFile::entries(const std::string&) const { return {}; }
bool IniFile::set(const std::string&, const std::string&, const std::string&) { return false; }
void IniFile::remove(const std::string&, const std::string&) {}
std::string IniFile::resolvePath(const std::string&, const std::string& value) { return value; }
std::string IniFile::storePath(const std::string&, const std::string& path) { return path; }
std::string IniCleanValue(const std::string& text) { return text; }
