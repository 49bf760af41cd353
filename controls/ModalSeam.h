#pragma once

#include <QDialog>
#include <functional>
#include <optional>

// Every modal window of the system is shown through ModalSeam::exec, so that
// tests and headless runs never block:
//  - a queued hook runs on a zero timer inside the modal loop of the next modal
//    window (tests inspect it there and answer or close it);
//  - an interceptor, when set, receives each modal window instead of showing it
//    and gives its result (the headless program prints the text and goes on).
namespace ModalSeam {

using Hook = std::function<void(QDialog&)>;
using Interceptor = std::function<std::optional<int>(QDialog&)>;

void queue(Hook hook);
int pending();
void clear();
void setInterceptor(Interceptor interceptor);

// Shows the dialog modally (or hands it to the interceptor) and returns its result.
int exec(QDialog& dialog);

} // namespace ModalSeam
