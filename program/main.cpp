// keldar-cliente: wires the Qt backend, the token library and the client together.
#include <QApplication>

#include "app/Startup.h"
#include "platform/qt/QtBackend.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QtBackend backend;
    SetBackend(&backend);
    return RunClient(nullptr);
}
