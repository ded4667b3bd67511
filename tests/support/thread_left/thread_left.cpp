// Ends its main thread and leaves another one running: its process then
// shows its leader as a zombie while it still lives.
#include <pthread.h>
#include <unistd.h>

int main() {
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void*) -> void* {
            ::sleep(60);
            return nullptr;
        },
        nullptr);
    pthread_exit(nullptr);
}
