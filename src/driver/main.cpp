/*
 * Hands the exit status of the whole run to EndProcess.
 */
#include "driver/driver.h"
#include "services.h"

int main(int argc, char** argv) {
    EndProcess(RunKelvane(argc, argv));
}
