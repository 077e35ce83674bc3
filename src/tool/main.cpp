/*
 * Passes the command line to RunTool and exits with its result.
 */
#include "tool/tool.h"

int main(int argc, char** argv)
{
    return RunTool(argc, argv);
}
