#pragma once
// tolvane-cli writes UTF-8 (support/PrintableText); a terminal and the tools a pipe feeds
// expect it so.

// Sets standard output and error up for that text, once at start-up. On Windows: bytes as
// written (no "\r" added before each "\n", as a pipe on other systems gets them), and a console
// that shows UTF-8. Elsewhere nothing is needed.
void PrepareOutput();
