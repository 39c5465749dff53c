#include "tools/timeline_filter_edit.h"

#include <exception>

#include "accounts/timeline.h"
#include "base/logging.h"

namespace quelto {

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

TimelineFilterSettings open_filter_editor(Timeline& tl) {
  tl.sync_unfiltered();
  return tl.filter_settings().value_or(TimelineFilterSettings{});
}

void apply_timeline_filter(Timeline& tl, TimelineFilterSettings settings) {
  settings.text = trimmed(settings.text);
  try {
    save_filter_settings(tl.account->prefs(), timeline_type_name(tl.type), tl.data, settings);
    // A change inside the map reaches the file only with a save: written
    // now, so a filter applied just before a crash is kept.
    tl.account->prefs().save();
  } catch (const std::exception& e) {
    QLOG_ERROR(get_logger("filters"), "The filter of {} was not saved: {}", tl.name, e.what());
  }
  tl.apply_filter(settings);
}

void clear_timeline_filter(Timeline& tl) {
  tl.clear_filter();
  try {
    clear_filter_settings(tl.account->prefs(), timeline_type_name(tl.type), tl.data);
    tl.account->prefs().save();
  } catch (const std::exception& e) {
    QLOG_ERROR(get_logger("filters"), "The filter of {} was not cleared: {}", tl.name, e.what());
  }
}

}  // namespace quelto
