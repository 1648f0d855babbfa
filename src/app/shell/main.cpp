#include "app/shell/app_main.h"

int main(int argc, char** argv) { return murvel::runApplication(argc, argv); }
