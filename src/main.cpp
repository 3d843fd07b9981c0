/*
 * Entry point that hands all control to trov::run, then implicitly returns 0.
 */
#include "program/run.h"

int main()
{
    trov::run();
}
