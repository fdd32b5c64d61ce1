// What the rotator calls besides its own code. The interval fuzzer reaches
// none of it; each stub aborts, so a call that should not happen is a crash.
#include <cstdlib>

#include "os2api.h"
#include "services.h"

void QueryBootDrive(ULONG*) {
    std::abort();
}
LONG ReadClock() {
    std::abort();
}
int StartFileSearch(const char*, SearchRecord*, ULONG) {
    std::abort();
}
int ContinueFileSearch(SearchRecord*) {
    std::abort();
}
void PrintFormatted(const char*, ...) {
    std::abort();
}
void EndProcess(int) {
    std::abort();
}
void ClearScreen() {
    std::abort();
}
int KeyIsWaiting() {
    std::abort();
}
int ReadOneKey() {
    std::abort();
}
void* AllocateZeroed(std::size_t) {
    std::abort();
}
void ReleaseBlock(void*) {
    std::abort();
}

HAB WinInitialize(ULONG) {
    std::abort();
}
HMQ WinCreateMsgQueue(HAB, LONG) {
    std::abort();
}
BOOL WinDestroyMsgQueue(HMQ) {
    std::abort();
}
BOOL WinTerminate(HAB) {
    std::abort();
}
HOBJECT WinQueryObject(PCSZ) {
    std::abort();
}
BOOL WinSetObjectData(HOBJECT, PCSZ) {
    std::abort();
}
