// The peer of the wizard start-up benchmark: the least a Qt Widgets program
// does to show one window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel window("Hello");
    window.resize(500, 360);
    window.show();
    return QApplication::exec();
}
