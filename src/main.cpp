// Quelto's entry: start-up only.
#include <wx/app.h>
#include <wx/init.h>

#include <iostream>

#include "app/config.h"
#include "app/logging.h"
#include "app/version.h"

int main(int argc, char** argv) {
  quelto::Logger log;
  try {
    log = quelto::setup_logging(quelto::choose_log_folder(), false);
  } catch (const std::exception& e) {
    std::cerr << "Warning: Could not set up logging: " << e.what() << std::endl;
  }
  if (log) QLOG_INFO(log, "{} {} starting", quelto::APP_NAME, quelto::APP_VERSION);
  quelto::Config::save_all_at_exit();
  quelto::shutdown_logging();
  (void)argc;
  (void)argv;
  return 0;
}
