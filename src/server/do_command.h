// The life of one request in the process that serves its connection.
#pragma once

// Serves one request on the connection sock: reads it, checks it, confines the process and
// takes on its identity, and hands it to the code that writes the reply. Returns 0.
[[nodiscard]] int do_command(int sock);
