# fish completion for korvanta.

set -l commands scan activity vault run
set -l scopes Development Preview Production

complete -c korvanta -f
complete -c korvanta -n "not __fish_seen_subcommand_from $commands" -a scan -d 'List the variable assignments in .env and shell start-up files'
complete -c korvanta -n "not __fish_seen_subcommand_from $commands" -a activity -d 'Show or export the recorded activity'
complete -c korvanta -n "not __fish_seen_subcommand_from $commands" -a vault -d 'List, store or delete the variables kept in the keyring'
complete -c korvanta -n "not __fish_seen_subcommand_from $commands" -a run -d "Run a program with one project's stored variables"
complete -c korvanta -n "not __fish_seen_subcommand_from $commands" -l demo -d 'Open the window on sample data'
complete -c korvanta -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c korvanta -s h -l help -d 'Print the usage'

# scan
complete -c korvanta -n "__fish_seen_subcommand_from scan" -F
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l format -x -a 'table json sarif' -d 'Output format'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l json -d 'The same as --format json'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l exclude-generated -d 'Do not enter generated folders such as node_modules'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l include -x -d 'Read files whose name matches the pattern'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l exclude -x -d 'Skip files whose name matches the pattern'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l baseline -r -F -d 'Mark the findings recorded in the file as known'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l write-baseline -r -F -d 'Record the findings in the file'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l threads -x -a '1 2 3 4 5 6 7 8' -d 'Walk and read with this many threads'
complete -c korvanta -n "__fish_seen_subcommand_from scan" -l fail-on -x -a 'low medium high' -d 'The least severity that sets exit status 1'

# activity
complete -c korvanta -n "__fish_seen_subcommand_from activity" -l json -d 'Print the activity in the export format'
complete -c korvanta -n "__fish_seen_subcommand_from activity" -l export -r -F -d 'Write the export file'
complete -c korvanta -n "__fish_seen_subcommand_from activity" -l repair -d 'Move unreadable lines of the log aside'

# vault
set -l actions list set delete adopt
complete -c korvanta -n "__fish_seen_subcommand_from vault; and not __fish_seen_subcommand_from $actions" -a list -d 'List the stored variables'
complete -c korvanta -n "__fish_seen_subcommand_from vault; and not __fish_seen_subcommand_from $actions" -a set -d 'Store a value read from standard input'
complete -c korvanta -n "__fish_seen_subcommand_from vault; and not __fish_seen_subcommand_from $actions" -a delete -d 'Delete a stored variable'
complete -c korvanta -n "__fish_seen_subcommand_from vault; and not __fish_seen_subcommand_from $actions" -a adopt -d "Take a variable another program stored as Korvanta's own"
complete -c korvanta -n "__fish_seen_subcommand_from vault; and __fish_seen_subcommand_from $actions" -l project -x -d "The variable's project"
complete -c korvanta -n "__fish_seen_subcommand_from vault; and __fish_seen_subcommand_from $actions" -l scope -x -a "$scopes" -d "The variable's scope"
complete -c korvanta -n "__fish_seen_subcommand_from vault; and __fish_seen_subcommand_from list" -l json -d 'Print the records as a JSON array'
complete -c korvanta -n "__fish_seen_subcommand_from vault; and __fish_seen_subcommand_from set" -l kind -x -a 'secret config' -d 'The kind of a new variable'
complete -c korvanta -n "__fish_seen_subcommand_from vault; and __fish_seen_subcommand_from delete" -l all -d "Delete every variable of the project"
complete -c korvanta -n "__fish_seen_subcommand_from vault; and __fish_seen_subcommand_from delete" -l yes -d 'Delete without asking'

# run
complete -c korvanta -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l project -x -d 'The project whose variables the program gets'
complete -c korvanta -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l scope -x -a "$scopes" -d 'The scope of the variables'
complete -c korvanta -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l cwd -x -a '(__fish_complete_directories)' -d 'The working folder of the program'
complete -c korvanta -n "__fish_seen_subcommand_from run; and contains -- -- (commandline -opc)" -x -a '(__fish_complete_subcommand --fcs-skip=2)'
