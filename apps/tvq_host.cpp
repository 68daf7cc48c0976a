// The tvq_host process: its main lives in the combined library.
extern "C" int tvq_host_main(int argc, char** argv);

int main(int argc, char** argv) { return tvq_host_main(argc, argv); }
