// Linked with one layer whole and the layers below it, to prove that the
// layer needs nothing above it.
int main()
{
    return 0;
}
