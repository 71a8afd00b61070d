// SPDX-License-Identifier: MIT
/* A firmware process as the installed package sees it: the public header,
 * cJSON's header, and one link line. Reads a pid file and a JSON text.
 *   consumer PIDFILE   (the file holds "4321\n") */
#include <stdio.h>

#include <cjson/cJSON.h>
#include <hgwlan.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    int pid = hgw_get_pid_from_file(argv[1]);
    if (pid != 4321) {
        printf("consumer: hgw_get_pid_from_file gave %d\n", pid);
        return 1;
    }
    cJSON *doc = cJSON_Parse("{\"pid\":4321}");
    const cJSON *item = cJSON_GetObjectItem(doc, "pid");
    int ok = cJSON_IsNumber(item) && item->valueint == pid;
    cJSON_Delete(doc);
    if (!ok) {
        puts("consumer: cJSON_Parse did not give the pid");
        return 1;
    }
    puts("consumer: ok");
    return 0;
}
