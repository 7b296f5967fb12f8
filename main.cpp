// kelp: the program's entry; everything else lives in the libraries.
#include "engine/program/entry_services.h"
#include "engine/program/program_entry.h"
#include "filters/filter_classes.h"

int main(int argc, char** argv) {
    kelp::EntryServices services = kelp::standard_entry_services();
    services.register_filter_classes = kelp::register_filter_classes;
    return kelp::program_main(argc, argv, services);
}
