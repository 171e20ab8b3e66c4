#include "Orvane/app/OrvaneApplication.h"

int main(int argc, char** argv) {
    return runOrvane(argc, argv);
}
