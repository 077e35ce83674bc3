// Console tool: loads a scene file, grounds every mesh at Z = 0 and writes it back as ASCII FBX.
// For now only the argument check exists; the road arrives with the import/export framework.

int main(int argc, char** argv)
{
    (void)argv;
    if (argc < 2)
        return -1;
    return 0;
}
