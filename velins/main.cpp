// velins: the installer program on the emulated PC.
#include "velins/velins_program.h"

int main(int argc, char** argv) {
    return velins::runVelins(argc, argv);
}
