// veltrani: a raw network printer with one window. Every job sent to TCP port 9100 is stored byte
// for byte in a job file in the output folder, converted into a PDF there with ps2pdf, and its PDF
// name logged in the window; with "Muaruti Job Print " checked, jobs are collected into one PDF.
#include "server/veltrani_app.h"

int main(int argc, char** argv) {
  veltrani::CveltraniApp app;
  return app.InitInstance(argc, argv);
}
