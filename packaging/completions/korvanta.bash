# bash completion for korvanta. Needs nothing beyond bash itself.

# Offers the words of $1 that start with the word being completed.
_korvanta_words() {
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$1" -- "$2"))
}

# The scopes that start with the word being completed in any case ("d" gives Development), as
# the program takes a scope in any case.
_korvanta_scopes() {
    local scope typed=${1,,}
    COMPREPLY=()
    for scope in Development Preview Production; do
        if [[ ${scope,,} == "$typed"* ]]; then
            COMPREPLY+=("$scope")
        fi
    done
}

_korvanta_files() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
}

_korvanta_folders() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$1"))
}

# The value that follows an option, or return 1 when the option takes none.
_korvanta_value() {
    local option=$1 cur=$2
    case $option in
    --format) _korvanta_words "table json sarif" "$cur" ;;
    --scope) _korvanta_scopes "$cur" ;;
    --kind) _korvanta_words "secret config" "$cur" ;;
    --baseline | --write-baseline | --export) _korvanta_files "$cur" ;;
    --cwd) _korvanta_folders "$cur" ;;
    --threads) _korvanta_words "1 2 3 4 5 6 7 8" "$cur" ;;
    --fail-on) _korvanta_words "low medium high" "$cur" ;;
    --include | --exclude | --project) COMPREPLY=() ;;
    *) return 1 ;;
    esac
}

_korvanta() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits "--format=sa" into "--format", "=" and "sa".
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local command="" action="" ended="" operands=0 word i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $ended ]]; then
            ((operands++))
        elif [[ $word == -- ]]; then
            ended=yes
        elif [[ $word == --* ]]; then
            # Skip the value of an option that takes one.
            case $word in
            --format | --scope | --kind | --baseline | --write-baseline | --export | --cwd | \
                --include | --exclude | --project | --threads | --fail-on)
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i++))
                ;;
            esac
        elif [[ -z $command ]]; then
            command=$word
        elif [[ $command == vault && -z $action ]]; then
            action=$word
        fi
    done

    # After "run ... --": the program, then its arguments.
    if [[ $command == run && -n $ended ]]; then
        if ((operands == 0)); then
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -c -- "$cur" | sort -u))
        else
            _korvanta_files "$cur"
        fi
        return
    fi
    if [[ -z $ended ]] && _korvanta_value "$prev" "$cur"; then
        return
    fi
    case $command in
    "")
        _korvanta_words "scan activity vault run --demo --version --help" "$cur"
        ;;
    scan)
        if [[ $cur == -* ]]; then
            _korvanta_words "--format --json --exclude-generated --include --exclude --baseline
                --write-baseline --threads --fail-on --help" "$cur"
        else
            _korvanta_files "$cur"
        fi
        ;;
    activity)
        _korvanta_words "--json --export --repair --help" "$cur"
        ;;
    vault)
        case $action in
        "") _korvanta_words "list set delete adopt --help" "$cur" ;;
        list) _korvanta_words "--json --project --scope --help" "$cur" ;;
        set) _korvanta_words "--project --scope --kind --help" "$cur" ;;
        delete) _korvanta_words "--project --scope --all --yes --help" "$cur" ;;
        adopt) _korvanta_words "--project --scope --help" "$cur" ;;
        esac
        ;;
    run)
        _korvanta_words "--project --scope --cwd --help --" "$cur"
        ;;
    esac
}

complete -F _korvanta korvanta
