#include "gui/app/startup.h"

int main(int argc, char** argv) { return tavrilo::gui::app_entry(argc, argv); }
