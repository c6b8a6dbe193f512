// Does nothing and reports success, as main without a return gives 0.
int main() {}
